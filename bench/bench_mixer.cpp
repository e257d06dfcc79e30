// The software mixer: one recording tick (690 frames at 88,320 samples/s) of
// engine-like voices, looping 32,768-sample rings at assorted rates.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/tova_audio_local.h"

static void BM_MixTick(benchmark::State& state) {
  const int voices = (int)state.range(0);
  TovaAudio* audio = tova_audio_readback.open_readback(nullptr, 88320, 690);
  std::vector<uint8_t> samples(32768);
  for (size_t i = 0; i < samples.size(); i++) samples[i] = (uint8_t)(128 + 100 * ((i / 37) % 2 ? 1 : -1));
  std::vector<TovaSound*> v;
  for (int i = 0; i < voices; i++) {
    TovaSound* s = tova_audio_readback.create(audio, 32768, samples.data(), 0);
    tova_audio_readback.set_loop(s, 1);
    tova_audio_readback.set_rate(s, 20000 + 1500 * i);  // never the output rate: the stepping path
    tova_audio_readback.set_volume(s, 0x7FFF - 600 * i);
    tova_audio_readback.set_pan(s, -0x6000 + 0x800 * i);
    tova_audio_readback.play(s);
    v.push_back(s);
  }
  for (auto _ : state) benchmark::DoNotOptimize(tova_audio_readback.update(audio));
  state.SetItemsProcessed(state.iterations() * 690);
  for (TovaSound* s : v) tova_audio_readback.destroy(s);
  tova_audio_readback.close(audio);
}
BENCHMARK(BM_MixTick)->Arg(1)->Arg(8)->Arg(16)->Arg(40);
