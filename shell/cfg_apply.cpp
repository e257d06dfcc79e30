// Every setting that the world pass or the cameras read through a copy of
// their own, with that copy, in one table: start-up applies every row,
// and after each menu key and console command the rows whose stored value
// changed are applied again, so a setting reaches its reader by one path.
#include "shell/cfg.h"
#include "view/view.h"

namespace {

// Where a row's value is kept: a menu widget or a plain config global.
enum StoreKind { STORE_CHOICE, STORE_SLIDER, STORE_INT };
// What the reader's copy is.
enum ReaderKind { READER_INT, READER_FLOAT };

struct SettingRow {
  const char* key;  // the config key
  StoreKind store_kind;
  const void* stored;  // what the config, the menus and the console set
  ReaderKind reader_kind;
  void* reader;  // what the world pass or the cameras read
};

const SettingRow setting_rows[] = {
    // the world pass
    {"hide_rider", STORE_CHOICE, &settings.hide_rider, READER_INT, &view_hide_rider},
    {"lens_flare", STORE_CHOICE, &settings.lens_flare, READER_INT, &view_lens_flares},
    {"ghost_fade_distance", STORE_SLIDER, &settings.ghost_fade_distance, READER_FLOAT, &view_ghost_fade_distance},
    {"model_detail", STORE_SLIDER, &settings.model_detail, READER_INT, &view_model_detail},
    {"billboard_optimize_lookahead", STORE_INT, &billboard_lookahead, READER_INT, &view_billboard_lookahead},
    // the rider camera
    {"fov", STORE_SLIDER, &settings.fov, READER_FLOAT, &camera_fov},
    {"first_person_height", STORE_SLIDER, &settings.first_person_height, READER_FLOAT, &camera_first_person_height},
    {"first_person_angle", STORE_SLIDER, &settings.first_person_angle, READER_FLOAT, &camera_first_person_angle},
    // the chase camera
    {"third_person_height", STORE_SLIDER, &settings.third_person_height, READER_FLOAT, &chase_height},
    {"third_person_distance", STORE_SLIDER, &settings.third_person_distance, READER_FLOAT, &chase_distance},
    {"rigid_camera", STORE_CHOICE, &settings.rigid_camera, READER_INT, &chase_rigid},
};

constexpr int ROW_COUNT = (int)(sizeof setting_rows / sizeof setting_rows[0]);

// The stored value each row last handed to its reader.
double applied[ROW_COUNT];

double stored_value(const SettingRow& r) {
  switch (r.store_kind) {
    case STORE_CHOICE: return ((const UiChoice*)r.stored)->index;
    case STORE_SLIDER: return ((const UiSlider*)r.stored)->value;
    case STORE_INT: return *(const int32_t*)r.stored;
  }
  return 0;
}

void apply_row(int i) {
  const SettingRow& r = setting_rows[i];
  double v = stored_value(r);
  if (r.reader_kind == READER_INT) *(int32_t*)r.reader = (int32_t)v;
  else *(float*)r.reader = (float)v;
  applied[i] = v;
}

}  // namespace

void settings_apply_all(void) {
  for (int i = 0; i < ROW_COUNT; i++) apply_row(i);
}

void settings_apply_changed(void) {
  for (int i = 0; i < ROW_COUNT; i++)
    if (stored_value(setting_rows[i]) != applied[i]) apply_row(i);
}

int settings_applied_count(void) {
  return ROW_COUNT;
}

const char* settings_applied_key(int row) {
  return row >= 0 && row < ROW_COUNT ? setting_rows[row].key : nullptr;
}
