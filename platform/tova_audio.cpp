// Audio front end: forwards every call to the current driver.
#include "platform/tova.h"

void tova_audio_close(TovaAudio* audio) {
  (void)audio;
}
