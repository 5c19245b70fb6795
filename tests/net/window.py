"""A real Korvo window under X, driven as a player drives it (xdotool) and
read back from its pixels (ImageMagick's import)."""
import subprocess
import time

# The EGA palette: colour number -> RGB.
PALETTE = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
           (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
           (255, 85, 255), (255, 255, 85), (255, 255, 255)]
GREY, SHIP, HIT = 7, 9, 12


def xdo(*args):
    return subprocess.run(["xdotool", *args], check=False, stdout=subprocess.PIPE, text=True).stdout


class Window:
    def __init__(self, wid, name):
        self.wid, self.name = wid, name
        self.pixels, self.w, self.h = b"", 0, 0

    def geometry(self):
        out = subprocess.run(["xwininfo", "-id", self.wid], stdout=subprocess.PIPE, text=True).stdout
        get = lambda key: int(next(line.split()[-1] for line in out.splitlines() if key in line))  # noqa: E731
        self.w, self.h = get("Width:"), get("Height:")

    def xy(self, x, y):
        """Screen pixel (x, y) of the 640 x 350 picture -> window pixel, through the 4:3 letterbox."""
        if self.w * 3 >= self.h * 4:
            dh, dw = self.h, int(self.h * 4 / 3)
        else:
            dw, dh = self.w, int(self.w * 3 / 4)
        dx, dy = (self.w - dw) // 2, (self.h - dh) // 2
        return int(dx + (x + 0.5) * dw / 640), int(dy + (y + 0.5) * dh / 350)

    def capture(self):
        self.pixels = subprocess.run(["import", "-window", self.wid, "-depth", "8", "rgb:-"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout

    def rgb(self, x, y):
        wx, wy = self.xy(x, y)
        i = 3 * (wy * self.w + wx)
        return tuple(self.pixels[i:i + 3]) if i + 3 <= len(self.pixels) else (0, 0, 0)

    def colour(self, x, y):
        """The EGA colour nearest to screen pixel (x, y) of the last capture; None when none is close."""
        r, g, b = self.rgb(x, y)
        d, best = min((abs(pr - r) + abs(pg - g) + abs(pb - b), i) for i, (pr, pg, pb) in enumerate(PALETTE))
        return best if d < 60 else None

    def blueish(self, x0, y0, x1, y1):
        """Whether the area (screen pixels) is bluer than red: a miss's cross."""
        tot = 0
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                r, g, b = self.rgb(x, y)
                tot += b - r
        return tot / ((x1 - x0 + 1) * (y1 - y0 + 1)) > 12

    def click(self, x, y, rest=(630, 345)):
        wx, wy = self.xy(x, y)
        xdo("mousemove", "--window", self.wid, str(wx), str(wy), "click", "1")
        time.sleep(0.1)
        rx, ry = self.xy(*rest)
        xdo("mousemove", "--window", self.wid, str(rx), str(ry))

    def keys(self, *names):
        # The pointer in the window as well: Wine's windows follow it.
        rx, ry = self.xy(630, 345)
        xdo("mousemove", "--window", self.wid, str(rx), str(ry))
        xdo("windowfocus", "--sync", self.wid)
        xdo("key", "--delay", "90", *names)

    def type(self, text):
        rx, ry = self.xy(630, 345)
        xdo("mousemove", "--window", self.wid, str(rx), str(ry))
        xdo("windowfocus", "--sync", self.wid)
        xdo("type", "--delay", "90", text)

    def wait(self, label, test, timeout=20.0):
        end = time.monotonic() + timeout
        while True:
            self.capture()
            if test(self):
                print(f"ok: {self.name}: {label}", flush=True)
                return
            if time.monotonic() > end:
                self.save(f"/tmp/korvo-{self.name}-fail.png")
                raise AssertionError(f"{self.name}: {label}: not seen in {timeout} s")
            time.sleep(0.15)

    def save(self, path):
        subprocess.run(["import", "-window", self.wid, path], check=False, stderr=subprocess.DEVNULL)


def find_windows(count, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        ids = xdo("search", "--name", "^Korvo$").split()
        if len(ids) >= count:
            return ids
        time.sleep(0.1)
    raise AssertionError(f"fewer than {count} Korvo windows")
