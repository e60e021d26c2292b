#include "platform/Beep.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <vector>

#include "platform/Winapi.h"

namespace {

std::mutex HandlerLock;
TBeepHandler Handler;

// A machine without sound output is no error worth a word on standard error.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

// Plays the tone to its end; false when no sound output takes it.
bool PlayTone(DWORD frequency, DWORD durationMs) {
  static std::once_flag quieted;
  std::call_once(quieted, [] { snd_lib_error_set_handler(Quiet); });
  snd_pcm_t* pcm = nullptr;
  // A device that another program holds must not freeze the window: the open does not wait for
  // it (the tone's time then passes quietly); the tone itself is written blocking.
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
  if (snd_pcm_nonblock(pcm, 0) < 0) {
    snd_pcm_close(pcm);
    return false;
  }
  constexpr unsigned Rate = 48000;  // resampled by ALSA where the device wants another
  bool played = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, Rate, 1,
                                   100000) >= 0;
  if (played) {
    std::vector<std::int16_t> samples(static_cast<size_t>(Rate) * durationMs / 1000);
    const double step = 2 * std::numbers::pi * frequency / Rate;
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::int16_t>(10000 * std::sin(step * static_cast<double>(i)));
    size_t done = 0;
    while (played && done < samples.size()) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples.data() + done, samples.size() - done);
      if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
      if (n < 0)
        played = false;
      else
        done += static_cast<size_t>(n);
    }
    if (played) snd_pcm_drain(pcm);
  }
  snd_pcm_close(pcm);
  return played;
}

}  // namespace

void SetBeepHandler(TBeepHandler handler) {
  std::lock_guard<std::mutex> guard(HandlerLock);
  Handler = std::move(handler);
}

void Beep(DWORD frequency, DWORD durationMs) {
  TBeepHandler handler;
  {
    std::lock_guard<std::mutex> guard(HandlerLock);
    handler = Handler;
  }
  if (handler) {
    handler(frequency, durationMs);
    return;
  }
  // Outside the range of a tone (as on Windows) only the wait is kept.
  if (frequency < 37 || frequency > 32767 || !PlayTone(frequency, durationMs)) Sleep(durationMs);
}
