#pragma once

// The updater's look for the whole application: a CJK font for the Chinese texts (neither font
// of the layouts, 宋体 or Tahoma, exists here) and the program icon.
namespace updater {
void setUpdaterLook();
}
