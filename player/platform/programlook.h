#pragma once

// The look every window of the player shares: 宋体 9 pt (this desktop has no SimSun, so Chinese
// falls back to an installed CJK font) and frames that draw their caption on the border line,
// so controls placed a few pixels below the caption sit inside the frame as the layouts intend.
// The program applies it at start; window tests apply it to see what the user sees.
namespace platform {

void applyProgramLook();
// Starts loading the desktop's font configuration on a worker thread while the application
// connects to the display; applyProgramLook waits for it. Call it at the top of main.
void loadFontsInBackground();

}  // namespace platform
