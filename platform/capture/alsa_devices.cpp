/*
 * Lists capture PCMs and streams one of them in blocks of up to 1024 frames. Opening picks a
 * format and hands the PCM to a device object, which closes it when destroyed. The base class
 * calls begin_stream, run_stream and end_stream around each stream; the read loop stamps every
 * block and passes it to the sink until it is told to stop or the device disappears.
 */
#include "platform/capture/alsa_devices.h"

#include <atomic>

#include "platform/capture/text.h"
#include "platform/win/clock.h"

namespace capture::alsa {
namespace {

constexpr unsigned long kPeriodFrames = 1024;
constexpr int kWaitMs = 200;

// Turns negative ALSA results into the positive errno values that Device promises.
int positive(long result) { return result < 0 ? int(-result) : int(result); }

class AlsaMicrophone final : public Device {
public:
    AlsaMicrophone(Kernel& kernel, void* pcm, AudioMode mode) : kernel_(kernel), pcm_(pcm), mode_(mode) {}
    ~AlsaMicrophone() override {
        // The streaming thread must be finished with the PCM before it is closed.
        shutdown();
        kernel_.pcm_close(pcm_);
    }

    int get_audio_mode(AudioMode* mode) override {
        *mode = mode_;
        return 0;
    }

    bool lost() override { return lost_; }

protected:
    int begin_stream() override { return lost_ ? ENODEV : positive(kernel_.pcm_start(pcm_)); }

    void run_stream(const StopSignal& signal, FrameSink& sink) override {
        std::vector<int16_t> block(kPeriodFrames * size_t(mode_.channels));
        while (!signal.stopping()) {
            long n = kernel_.pcm_read(pcm_, block.data(), kPeriodFrames, kWaitMs);
            // An overrun or a suspend is repaired in place. The result of the repair replaces n
            // and passes through the checks below: 0 reads again, an error may mark the device
            // lost or cause a pause.
            if (n == -EPIPE || n == -ESTRPIPE)
                n = kernel_.pcm_recover(pcm_, int(n));
            if (n == -ENODEV || n == -EBADFD) {
                lost_ = true;
                return;
            }
            if (n < 0)
                signal.sleep_ms(kWaitMs);  // a failing PCM must not spin
            if (n <= 0)
                continue;
            sink.on_frame(reinterpret_cast<const uint8_t*>(block.data()), size_t(n) * mode_.channels * 2,
                          block_end_ms());
            if (signal.stopping())
                return;
        }
    }

    void end_stream() override { kernel_.pcm_drop(pcm_); }

    // The block just read ends where the sound still waiting in the device's
    // buffer begins: a reader that falls behind and then catches up in a
    // burst hands every block on with its own time.
    int64_t block_end_ms() {
        // With 480 frames still waiting at 48000 Hz, the block ended 480 * 1000 / 48000 = 10 ms
        // ago.
        return platform::monotonic_ms() - int64_t(kernel_.pcm_waiting(pcm_)) * 1000 / mode_.rate;
    }

private:
    Kernel& kernel_;
    void* const pcm_;
    const AudioMode mode_;
    // Set by the streaming thread and read from others, hence atomic. It is never cleared, so a
    // lost device refuses to start again.
    std::atomic<bool> lost_{false};
};

}  // namespace

std::vector<AudioDeviceInfo> microphones(Kernel& kernel) {
    std::vector<AudioDeviceInfo> list;
    const std::vector<AlsaPcm> pcms = kernel.capture_pcms();
    // "default" is offered only when there is a real capture PCM.
    if (pcms.empty())
        return list;
    list.push_back({u"default", "default"});
    for (const AlsaPcm& pcm : pcms)
        list.push_back({utf16(pcm.card + ": " + pcm.name), pcm.id});
    return list;
}

// Up to two channels, 48 kHz where the device takes it, else 44.1 kHz.
int open_microphone(Kernel& kernel, const std::string& id, std::shared_ptr<Device>* device) {
    void* pcm = nullptr;
    if (const int r = kernel.pcm_open(id, &pcm))
        return positive(r);
    // Channels outrank rate: stereo at 44100 is taken before mono at 48000. A format that passes
    // the test but fails setup ends the search.
    for (int channels : {2, 1})
        for (int rate : {48000, 44100})
            if (kernel.pcm_test(pcm, channels, rate) == 0) {
                if (const int r = kernel.pcm_setup(pcm, channels, rate, kPeriodFrames)) {
                    kernel.pcm_close(pcm);
                    return positive(r);
                }
                *device = std::make_shared<AlsaMicrophone>(kernel, pcm, AudioMode{channels, 16, rate});
                return 0;
            }
    kernel.pcm_close(pcm);
    return EINVAL;
}

}  // namespace capture::alsa
