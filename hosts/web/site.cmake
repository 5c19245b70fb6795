# The finished site's last step (cmake -P): sw.js named after the build
# (a digest of every file it keeps), then a .gz and, where Debian's brotli
# is installed, a .br beside each file for a static host to serve.
#   cmake -DSITE=dir -DSRC=hosts/web -P site.cmake
set(KEPT index.html page.js link.js korvo.js korvo.wasm korvo.deferred.wasm korvo.css korvo.svg korvo.webmanifest
  icons/icon-128.png icons/icon-256.png icons/icon.svg)
set(all "")
foreach(f ${KEPT})
  file(SHA256 ${SITE}/${f} h)
  string(APPEND all "${f} ${h}\n")
endforeach()
string(SHA256 digest "${all}")
string(SUBSTRING ${digest} 0 16 KORVO_SITE_VERSION)
configure_file(${SRC}/sw.js.in ${SITE}/sw.js @ONLY)

find_program(GZIP gzip REQUIRED)
find_program(BROTLI brotli)
foreach(f ${KEPT} sw.js)
  if(f MATCHES "\\.png$")
    continue()  # already compressed
  endif()
  execute_process(COMMAND ${GZIP} -9 -n -k -f ${SITE}/${f} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${f} failed")
  endif()
  if(BROTLI)
    execute_process(COMMAND ${BROTLI} -q 11 -k -f ${SITE}/${f} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "brotli ${f} failed")
    endif()
  else()
    file(REMOVE ${SITE}/${f}.br)  # one of an older build would not match
  endif()
endforeach()
