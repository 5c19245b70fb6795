// The BIOS's scan codes of the extended keys: a keystroke of one is 0 and
// its code. The game knows the plain ones; a host's key map gives the forms
// with Shift, Ctrl and Alt as the BIOS does.
#pragma once
#include <cstdint>

namespace korvo::Scan {

constexpr uint8_t F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65,
                  F8 = 66, F9 = 67, F10 = 68, Home = 71, Up = 72, PgUp = 73,
                  Left = 75, Right = 77, End = 79, Down = 80, PgDn = 81, Ins = 82,
                  Del = 83, F11 = 133, F12 = 134;

// F1 with Shift, Ctrl and Alt; F2 to F10 follow each in order.
constexpr uint8_t ShiftF1 = 84, CtrlF1 = 94, AltF1 = 104;
constexpr uint8_t ShiftF12 = 136, CtrlF12 = 138, AltF12 = 140;
constexpr uint8_t CtrlHome = 119, CtrlUp = 141, CtrlPgUp = 132, CtrlLeft = 115, CtrlRight = 116,
                  CtrlEnd = 117, CtrlDown = 145, CtrlPgDn = 118, CtrlIns = 146, CtrlDel = 147;
constexpr uint8_t AltHome = 151, AltUp = 152, AltPgUp = 153, AltLeft = 155, AltRight = 157,
                  AltEnd = 159, AltDown = 160, AltPgDn = 161, AltIns = 162, AltDel = 163;
constexpr uint8_t CtrlTab = 148;
// Alt with 1 (2 to 9 and 0 follow in order), with - and with =.
constexpr uint8_t Alt1 = 120, AltMinus = 130, AltEquals = 131;

}  // namespace korvo::Scan
