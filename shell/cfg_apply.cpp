// The apply step: every row of setting_rows with a reader's field hands its
// stored value to that field. Start-up applies every row; after each menu
// key and console command the at-once rows whose stored value changed are
// applied again, so a setting reaches its reader by one path.
#include "shell/cfg.h"

namespace {

// The stored value each row last handed to its reader.
double applied[SETTING_ROWS_MAX];

double stored_value(const SettingRow& r) {
  switch (r.kind) {
    case CFG_INT: return *(const int32_t*)r.stored;
    case CFG_CHOICE: return ((const UiChoice*)r.stored)->index;
    case CFG_NUMBER: return ((const UiSlider*)r.stored)->value;
    default: return 0;
  }
}

void apply_row(int i) {
  const SettingRow& r = setting_rows[i];
  double v = stored_value(r);
  switch (r.applied.kind) {
    case APPLIED_INT: *(int32_t*)r.applied.field = (int32_t)v; break;
    case APPLIED_FLOAT: *(float*)r.applied.field = (float)v; break;
    case APPLIED_CALL: r.applied.call(v); break;
  }
  applied[i] = v;
}

}  // namespace

void settings_apply_all(void) {
  for (int i = 0; i < setting_row_count; i++)
    if (setting_rows[i].applied.when != APPLY_NONE) apply_row(i);
}

void settings_apply_changed(void) {
  for (int i = 0; i < setting_row_count; i++) {
    const SettingRow& r = setting_rows[i];
    if (r.applied.when == APPLY_AT_ONCE && stored_value(r) != applied[i]) apply_row(i);
  }
}

int settings_applied_count(void) {
  int n = 0;
  for (int i = 0; i < setting_row_count; i++) n += setting_rows[i].applied.when != APPLY_NONE;
  return n;
}

const char* settings_applied_key(int row) {
  for (int i = 0; i < setting_row_count; i++) {
    if (setting_rows[i].applied.when == APPLY_NONE) continue;
    if (row-- == 0) return setting_rows[i].key;
  }
  return nullptr;
}
