// The track editor's state.
#include "editor/editor.h"
