// The render pass's globals.
#include "view/view.h"

float view_extent_x, view_extent_y;
float camera_position[3];
float bike_draw_alpha = 1.0f;
