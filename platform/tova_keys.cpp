// Key codes and key names. Keys are PC set-1 scan codes (0x100 added for the
// extended keys) whatever the keyboard layout, so a binding saved on one
// machine means the same physical key on another. The names are a fixed table
// in place of a layout's own names: every name is unique, also under the loose
// comparison, so a name written to the config reads back as the same key.
#include "platform/tova_local.h"

#include <SDL.h>
#include <cctype>
#include <cstdio>
#include <cstring>

// Translates between SDL scancodes, PC scan codes and readable key names, all from constant
// tables. Input goes one way: tova_scancode_to_scan turns an SDL key into a scan code through an
// array built on first use. Names go both ways: tova_system_key_names merges the two name tables
// into one array indexed by scan code, and tova_key_name_to_code searches it after the close box
// and mouse buttons. A scan code becomes a key code by adding TOVA_KEY_BASE, while the special
// names carry complete codes. In both lookups 0 means that nothing matched.
static const TovaScancodeRow scancode_rows[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0a},
    {SDL_SCANCODE_0, 0x0b},
    {SDL_SCANCODE_MINUS, 0x0c},
    {SDL_SCANCODE_EQUALS, 0x0d},
    {SDL_SCANCODE_BACKSPACE, 0x0e},
    {SDL_SCANCODE_TAB, 0x0f},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1a},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1b},
    {SDL_SCANCODE_RETURN, 0x1c},
    {SDL_SCANCODE_LCTRL, 0x1d},
    {SDL_SCANCODE_A, 0x1e},
    {SDL_SCANCODE_S, 0x1f},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2a},
    {SDL_SCANCODE_BACKSLASH, 0x2b},
    {SDL_SCANCODE_Z, 0x2c},
    {SDL_SCANCODE_X, 0x2d},
    {SDL_SCANCODE_C, 0x2e},
    {SDL_SCANCODE_V, 0x2f},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3a},
    {SDL_SCANCODE_F1, 0x3b},
    {SDL_SCANCODE_F2, 0x3c},
    {SDL_SCANCODE_F3, 0x3d},
    {SDL_SCANCODE_F4, 0x3e},
    {SDL_SCANCODE_F5, 0x3f},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_PAUSE, 0x45},  // the game's Pause key: 0x45 without the extended bit
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4a},
    {SDL_SCANCODE_KP_4, 0x4b},
    {SDL_SCANCODE_KP_5, 0x4c},
    {SDL_SCANCODE_KP_6, 0x4d},
    {SDL_SCANCODE_KP_PLUS, 0x4e},
    {SDL_SCANCODE_KP_1, 0x4f},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_EQUALS, 0x59},
    {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_AUDIOPREV, 0x110},
    {SDL_SCANCODE_AUDIONEXT, 0x119},
    {SDL_SCANCODE_KP_ENTER, 0x11c},
    {SDL_SCANCODE_RCTRL, 0x11d},
    {SDL_SCANCODE_MUTE, 0x120},
    {SDL_SCANCODE_AUDIOPLAY, 0x122},
    {SDL_SCANCODE_AUDIOSTOP, 0x124},
    {SDL_SCANCODE_VOLUMEDOWN, 0x12e},
    {SDL_SCANCODE_VOLUMEUP, 0x130},
    {SDL_SCANCODE_KP_DIVIDE, 0x135},
    {SDL_SCANCODE_PRINTSCREEN, 0x137},
    {SDL_SCANCODE_RALT, 0x138},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x145},
    {SDL_SCANCODE_HOME, 0x147},
    {SDL_SCANCODE_UP, 0x148},
    {SDL_SCANCODE_PAGEUP, 0x149},
    {SDL_SCANCODE_LEFT, 0x14b},
    {SDL_SCANCODE_RIGHT, 0x14d},
    {SDL_SCANCODE_END, 0x14f},
    {SDL_SCANCODE_DOWN, 0x150},
    {SDL_SCANCODE_PAGEDOWN, 0x151},
    {SDL_SCANCODE_INSERT, 0x152},
    {SDL_SCANCODE_DELETE, 0x153},
    {SDL_SCANCODE_LGUI, 0x15b},
    {SDL_SCANCODE_RGUI, 0x15c},
    {SDL_SCANCODE_APPLICATION, 0x15d},
};

// The game's own key names, in the order the bindings have always used. "Space"
// and " " share a code; a lookup by code finds "Space".
static const TovaKeyNameRow builtin_rows[] = {
    {0x01, "Esc"},
    {0x0b, "0"},
    {0x02, "1"},
    {0x03, "2"},
    {0x04, "3"},
    {0x05, "4"},
    {0x06, "5"},
    {0x07, "6"},
    {0x08, "7"},
    {0x09, "8"},
    {0x0a, "9"},
    {0x1e, "A"},
    {0x30, "B"},
    {0x2e, "C"},
    {0x20, "D"},
    {0x12, "E"},
    {0x21, "F"},
    {0x22, "G"},
    {0x23, "H"},
    {0x17, "I"},
    {0x24, "J"},
    {0x25, "K"},
    {0x26, "L"},
    {0x32, "M"},
    {0x31, "N"},
    {0x18, "O"},
    {0x19, "P"},
    {0x10, "Q"},
    {0x13, "R"},
    {0x1f, "S"},
    {0x14, "T"},
    {0x16, "U"},
    {0x2f, "V"},
    {0x11, "W"},
    {0x2d, "X"},
    {0x15, "Y"},
    {0x2c, "Z"},
    {0x0c, "-"},
    {0x0d, "="},
    {0x1a, "["},
    {0x1b, "]"},
    {0x27, ";"},
    {0x28, "'"},
    {0x29, "`"},
    {0x2b, "\\"},
    {0x33, ","},
    {0x34, "."},
    {0x35, "/"},
    {0x0e, "Backspace"},
    {0x0f, "Tab"},
    {0x1c, "Enter"},
    {0x1d, "Left Ctrl"},
    {0x2a, "Left Shift"},
    {0x36, "Right Shift"},
    {0x39, "Space"},
    {0x39, " "},
    {0x3a, "Caps Lock"},
    {0x11d, "Right Ctrl"},
    {0x152, "Insert"},
    {0x153, "Delete"},
    {0x147, "Home"},
    {0x14f, "End"},
    {0x149, "Page Up"},
    {0x151, "Page Down"},
    {0x148, "Up"},
    {0x150, "Down"},
    {0x14b, "Left"},
    {0x14d, "Right"},
    {0x3b, "F1"},
    {0x3c, "F2"},
    {0x3d, "F3"},
    {0x3e, "F4"},
    {0x3f, "F5"},
    {0x40, "F6"},
    {0x41, "F7"},
    {0x42, "F8"},
    {0x43, "F9"},
    {0x44, "F10"},
    {0x57, "F11"},
    {0x58, "F12"},
    {0x45, "Pause"},
    {0x145, "Num Lock"},
    {0x135, "Keypad /"},
    {0x37, "Keypad *"},
    {0x4a, "Keypad -"},
    {0x47, "Keypad 7"},
    {0x48, "Keypad 8"},
    {0x49, "Keypad 9"},
    {0x4e, "Keypad +"},
    {0x4b, "Keypad 4"},
    {0x4c, "Keypad 5"},
    {0x4d, "Keypad 6"},
    {0x4f, "Keypad 1"},
    {0x50, "Keypad 2"},
    {0x51, "Keypad 3"},
    {0x11c, "Keypad Enter"},
    {0x52, "Keypad 0"},
    {0x53, "Keypad ."},
};

// Names for the keys the built-in rows leave out; they stand where a keyboard
// layout's own names would.
static const TovaKeyNameRow extra_rows[] = {
    {0x38, "Left Alt"},       {0x138, "Right Alt"},     {0x15b, "Left Windows"}, {0x15c, "Right Windows"},
    {0x15d, "Menu"},          {0x137, "Print Screen"},  {0x46, "Scroll Lock"},   {0x56, "Extra \\"},
    {0x59, "Keypad ="},       {0x64, "F13"},            {0x65, "F14"},           {0x66, "F15"},
    {0x110, "Previous Track"}, {0x119, "Next Track"},   {0x120, "Mute"},         {0x122, "Play"},
    {0x124, "Stop"},          {0x12e, "Volume Down"},   {0x130, "Volume Up"},
};

static const struct {
  // A complete code, returned as it stands, unlike the scan codes in the key tables, which get
  // TOVA_KEY_BASE added.
  int32_t code;
  const char* name;
} special_names[] = {
    {TOVA_CLOSE_BOX, "Close"},
    {TOVA_MOUSE_LEFT, "Mouse Left"},
    {TOVA_MOUSE_MIDDLE, "Mouse Middle"},
    {TOVA_MOUSE_RIGHT, "Mouse Right"},
};

// Gives the scan code for an SDL scancode, or 0 for a key without a row. SDL_SCANCODE_A, for
// example, gives 0x1e and SDL_SCANCODE_UP gives 0x148, where the 0x100 marks an extended key.
int32_t tova_scancode_to_scan(int32_t sdl_scancode) {
  // Static storage starts out as zeros, so scancodes that no row mentions already read as 0. The
  // largest scan code in the rows, 0x15d, fits easily in 16 bits.
  static int16_t map[SDL_NUM_SCANCODES];
  static bool built;
  if (!built) {
    for (const TovaScancodeRow& row : scancode_rows) map[row.sdl_scancode] = (int16_t)row.scan;
    built = true;
  }
  // Guards the array index, as the argument is a plain integer. SDL's own value for an unknown key
  // is 0 and ends here too.
  if (sdl_scancode <= 0 || sdl_scancode >= SDL_NUM_SCANCODES) return 0;
  return map[sdl_scancode];
}

const TovaScancodeRow* tova_scancode_rows(int32_t* count) {
  *count = (int32_t)(sizeof scancode_rows / sizeof scancode_rows[0]);
  // The table has no end marker, so callers must stop at the count. It is static and constant, so
  // the pointer stays good for the whole run.
  return scancode_rows;
}

const TovaKeyNameRow* tova_builtin_key_rows(int32_t* count) {
  *count = (int32_t)(sizeof builtin_rows / sizeof builtin_rows[0]);
  // Rows are in binding order, not sorted by scan code, and 0x39 occurs twice, so a search by code
  // has to take the first hit.
  return builtin_rows;
}

// The result has 0x200 entries, one for each scan code with or without the extended bit. Keys
// without a name hold an empty string rather than null, so callers test the first character and
// need no null check.
const char* const* tova_system_key_names(void) {
  static const char* names[0x200];
  static bool built;
  if (!built) {
    // This must come before the rows are applied, because the loop below looks at the first
    // character of an entry to see whether it is free.
    for (int32_t i = 0; i < 0x200; i++) names[i] = "";
    // The first row for a scan code wins: 0x39 gets "Space", and the later " " finds the entry
    // filled.
    for (const TovaKeyNameRow& row : builtin_rows)
      if (!names[row.scan][0]) names[row.scan] = row.name;
    // Written without a check because no scan code here also occurs in builtin_rows. A row added
    // for a code that does would replace the built-in name.
    for (const TovaKeyNameRow& row : extra_rows) names[row.scan] = row.name;
    built = true;
  }
  return names;
}

// Takes an unsigned char because isspace is undefined for negative values, which a plain char
// above 0x7f could give.
static bool is_blank(unsigned char c) {
  return isspace(c) || c == '_';
}

// Returns 1 for a match and 0 otherwise, the reverse of strcmp's convention. Case is ignored, and
// a blank or underscore matches any other blank or underscore, one for one: "left_ctrl" equals
// "Left Ctrl", but "LeftCtrl" doesn't, since its C meets the blank.
int tova_loose_compare(const char* a, const char* b) {
  for (;; a++, b++) {
    unsigned char ca = (unsigned char)*a, cb = (unsigned char)*b;
    // Both texts must end together, so "F1" doesn't match "F10".
    if (!ca || !cb) return !ca && !cb;
    if (is_blank(ca) && is_blank(cb)) continue;
    if (tolower(ca) != tolower(cb)) return 0;
  }
}

// Runs one comparison over all the names, in a fixed order that settles ties: special names, then
// the array by scan code, then the built-in rows. The function passed in must return nonzero for
// equal names.
static int32_t lookup_name(const char* name, int (*same)(const char*, const char*)) {
  for (const auto& row : special_names)
    if (same(row.name, name)) return row.code;
  const char* const* system = tova_system_key_names();
  // Empty entries are skipped, or an empty name would match the first unnamed scan code.
  for (int32_t i = 0; i < 0x200; i++)
    if (system[i][0] && same(system[i], name)) return TOVA_KEY_BASE + i;
  // Reaches names that lost their place in the array. " " is found here, since its entry holds
  // "Space"; under the loose comparison "_" ends up at the same key.
  for (const TovaKeyNameRow& row : builtin_rows)
    if (same(row.name, name)) return TOVA_KEY_BASE + row.scan;
  return 0;
}

// Turns strcmp's 0 for equal into the 1 that lookup_name expects.
static int exact_compare(const char* a, const char* b) {
  return strcmp(a, b) == 0;
}

int32_t tova_key_name_to_code(const char* name) {
  // The exact pass covers all the tables before the loose one starts, so a loose match can't hide
  // an exact one further on. The name must not be null.
  int32_t code = lookup_name(name, exact_compare);
  if (!code) code = lookup_name(name, tova_loose_compare);
  if (code) return code;
  // "0x%x": the name of a key that has no other name.
  if (name[0] == '0' && (name[1] == 'x' || name[1] == 'X') && isxdigit((unsigned char)name[2])) {
    unsigned value = 0;
    const char* p = name + 2;
    for (; isxdigit((unsigned char)*p); p++) {
      // Builds the number digit by digit in either case: "0x1e" goes 1, then 1 * 16 + 14 = 30.
      value = value * 16 + (unsigned)(isdigit((unsigned char)*p) ? *p - '0' : tolower((unsigned char)*p) - 'a' + 10);
      // Checked after each digit, so value can't overflow however long the text is. "0x1ff" is the
      // highest accepted; "0x200" reaches 512 and gives 0.
      if (value > 0x1ff) return 0;
    }
    // Anything left after the digits, as in "0x1ez", makes the whole name unknown.
    if (*p == 0) return TOVA_KEY_BASE + (int32_t)value;
  }
  return 0;
}

// Covers just the close box and the mouse buttons. Null tells tova_button_name to go on to keys
// and devices.
const char* tova_special_name(int32_t code) {
  for (const auto& row : special_names)
    if (row.code == code) return row.name;
  return nullptr;
}
