// The shell's own plain settings and the state start-up hands the frame loop.
#include "shell/shell_local.h"

int32_t cfg_xres = 640, cfg_yres = 480;
int32_t draw_fps, draw_time, draw_ping = 1;
int32_t draw_render_stats;
int32_t spy_mode;
int32_t billboard_lookahead = 8;
const char* cfg_track_name;
char server_history[16][128];
int32_t rotate_lineup;
int32_t accurate_skip;
float fake_lag;
int32_t fake_loss;
const char* demo_argument;
int32_t menu_page_changed;
int32_t opened_video_mode;
int32_t start_order[RIDER_SLOTS];
