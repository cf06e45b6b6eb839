// The program's colour constants, PC text attributes fixed for the run. They
// live with the kit so that every subsystem that draws can reach them.
#pragma once

namespace zavo {

inline constexpr int COLOR1 = 0x17;     // light grey on blue
inline constexpr int INVCOLOR1 = 0x71;  // blue on light grey
inline constexpr int HICOLOR1 = 0x1E;   // yellow on blue
inline constexpr int BCOLOR = 0x31;     // blue on cyan
inline constexpr int INVBCOLOR = 0x1F;  // bright white on blue
inline constexpr int HIBCOLOR = 0x3F;   // bright white on cyan
inline constexpr int DIMBCOLOR = 0x37;  // light grey on cyan
inline constexpr int MCOLOR = 0x70;     // black on light grey
inline constexpr int INVMCOLOR = 0x07;  // light grey on black
inline constexpr int HIMCOLOR = 0x74;   // red on light grey
inline constexpr int DIMMCOLOR = 0x78;  // dark grey on light grey
inline constexpr int SHADOW = 0x07;     // light grey on black
inline constexpr int WARNCOLOR = 0x4F;  // bright white on red

}  // namespace zavo
