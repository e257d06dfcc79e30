// The process's window, audio output and mouse.
#include "core/app.h"

TovaWindow* main_window = nullptr;
TovaAudio* main_audio = nullptr;

int window_width, window_height;
int mouse_x, mouse_y;

int shaders_enabled = 0;
