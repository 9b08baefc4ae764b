#include "vbinput.h"

#include <QKeyEvent>
#include <algorithm>
#include <iterator>

namespace vbinput {

short button(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton:
            return 1;
        case Qt::RightButton:
            return 2;
        case Qt::MiddleButton:
            return 4;
        default:
            return 0;
    }
}

short buttons(Qt::MouseButtons bs) {
    short mask = 0;
    if (bs & Qt::LeftButton) mask |= 1;
    if (bs & Qt::RightButton) mask |= 2;
    if (bs & Qt::MiddleButton) mask |= 4;
    return mask;
}

short shift(Qt::KeyboardModifiers m) {
    short mask = 0;
    if (m & Qt::ShiftModifier) mask |= 1;
    if (m & Qt::ControlModifier) mask |= 2;
    if (m & Qt::AltModifier) mask |= 4;
    return mask;
}

namespace {

// One key's Windows virtual-key code; `keypad` is the code when the key comes from the numeric
// keypad, 0 where the keypad makes no difference.
struct KeyCodeRow {
    int key;
    short code;
    short keypad;
};

// The keys outside the letter, digit and function-key runs. The digit keys with Shift on a US
// layout still name the digit key; the shifted punctuation names its unshifted key.
constexpr KeyCodeRow kKeyCodes[] = {
    {Qt::Key_ParenRight, 48, 0},  {Qt::Key_Exclam, 49, 0},       {Qt::Key_At, 50, 0},
    {Qt::Key_NumberSign, 51, 0},  {Qt::Key_Dollar, 52, 0},       {Qt::Key_Percent, 53, 0},
    {Qt::Key_AsciiCircum, 54, 0}, {Qt::Key_Ampersand, 55, 0},    {Qt::Key_Asterisk, 56, 106},
    {Qt::Key_ParenLeft, 57, 0},   {Qt::Key_Backspace, 8, 0},     {Qt::Key_Tab, 9, 0},
    {Qt::Key_Backtab, 9, 0},      {Qt::Key_Clear, 12, 0},        {Qt::Key_Return, 13, 0},
    {Qt::Key_Enter, 13, 0},       {Qt::Key_Shift, 16, 0},        {Qt::Key_Control, 17, 0},
    {Qt::Key_Alt, 18, 0},         {Qt::Key_Pause, 19, 0},        {Qt::Key_CapsLock, 20, 0},
    {Qt::Key_Escape, 27, 0},      {Qt::Key_Space, 32, 0},        {Qt::Key_PageUp, 33, 0},
    {Qt::Key_PageDown, 34, 0},    {Qt::Key_End, 35, 0},          {Qt::Key_Home, 36, 0},
    {Qt::Key_Left, 37, 0},        {Qt::Key_Up, 38, 0},           {Qt::Key_Right, 39, 0},
    {Qt::Key_Down, 40, 0},        {Qt::Key_Print, 44, 0},        {Qt::Key_Insert, 45, 0},
    {Qt::Key_Delete, 46, 0},      {Qt::Key_Meta, 91, 0},         {Qt::Key_Menu, 93, 0},
    {Qt::Key_Plus, 187, 107},     {Qt::Key_Minus, 189, 109},     {Qt::Key_Period, 190, 110},
    {Qt::Key_Slash, 191, 111},    {Qt::Key_NumLock, 144, 0},     {Qt::Key_ScrollLock, 145, 0},
    {Qt::Key_Semicolon, 186, 0},  {Qt::Key_Colon, 186, 0},       {Qt::Key_Equal, 187, 0},
    {Qt::Key_Comma, 188, 0},      {Qt::Key_Less, 188, 0},        {Qt::Key_Underscore, 189, 0},
    {Qt::Key_Greater, 190, 0},    {Qt::Key_Question, 191, 0},    {Qt::Key_QuoteLeft, 192, 0},
    {Qt::Key_AsciiTilde, 192, 0}, {Qt::Key_BracketLeft, 219, 0}, {Qt::Key_BraceLeft, 219, 0},
    {Qt::Key_Backslash, 220, 0},  {Qt::Key_Bar, 220, 0},         {Qt::Key_BracketRight, 221, 0},
    {Qt::Key_BraceRight, 221, 0}, {Qt::Key_Apostrophe, 222, 0},  {Qt::Key_QuoteDbl, 222, 0},
};

}  // namespace

short keyCode(int key, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers & Qt::KeypadModifier;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return short(key);  // 'A'..'Z' = 65..90
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return short(keypad ? 96 + (key - Qt::Key_0) : key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return short(112 + (key - Qt::Key_F1));
    const auto row = std::find_if(std::begin(kKeyCodes), std::end(kKeyCodes),
                                  [key](const KeyCodeRow& r) { return r.key == key; });
    if (row == std::end(kKeyCodes)) return 0;
    return (keypad && row->keypad != 0) ? row->keypad : row->code;
}

short keyCode(const QKeyEvent& event) {
    return keyCode(event.key(), event.modifiers());
}

short keyAscii(const QKeyEvent& event) {
    // Ctrl with a letter types the control character, whatever text the platform attached.
    const Qt::KeyboardModifiers m = event.modifiers();
    if ((m & Qt::ControlModifier) && !(m & Qt::AltModifier) && event.key() >= Qt::Key_A &&
        event.key() <= Qt::Key_Z)
        return short(event.key() - Qt::Key_A + 1);
    const QString text = event.text();
    if (text.isEmpty()) {
        // Some platforms send Enter and Escape without text.
        switch (event.key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                return 13;
            case Qt::Key_Escape:
                return 27;
            case Qt::Key_Backspace:
                return 8;
            default:
                return 0;
        }
    }
    // A 16-bit field: characters beyond 32767 keep their sixteen bits.
    return static_cast<short>(text.at(0).unicode());
}

}  // namespace vbinput
