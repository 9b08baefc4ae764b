#pragma once

#include <Qt>

class QKeyEvent;

// The codes the button's events carry, as window designs of this program expect them: mouse
// buttons 1 left, 2 right, 4 middle; shift state 1 Shift, 2 Ctrl, 4 Alt; key codes are the
// Windows virtual-key codes; key characters are the typed character's code.
namespace vbinput {

short button(Qt::MouseButton button);
short buttons(Qt::MouseButtons buttons);
short shift(Qt::KeyboardModifiers modifiers);
// 0 for a key without a code of its own here.
short keyCode(int qtKey, Qt::KeyboardModifiers modifiers);
short keyCode(const QKeyEvent& event);
// 0 when the key types no character.
short keyAscii(const QKeyEvent& event);

}  // namespace vbinput
