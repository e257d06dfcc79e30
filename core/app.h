// The process's window, audio output, mouse and shader use: opened and updated by the
// shell's start-up and frame loop, read by every folder.
#pragma once

struct TovaWindow;
struct TovaAudio;

extern TovaWindow* main_window;  // the game's window, null before it opens
extern TovaAudio* main_audio;    // the open audio output, null while none is open

extern int window_width, window_height;  // drawable size in pixels, set every frame
extern int mouse_x, mouse_y;             // mouse in window pixels, y down

extern int shaders_enabled;  // 1 once the shader programs are built and in use
