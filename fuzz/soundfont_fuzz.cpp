// Fuzz harness for the SoundFont reader and the synthesizer: the input is a
// font; what it accepts plays a chord on every preset it holds for a moment.
#include <cstddef>
#include <cstdint>

#include "services/media/midi/soundfont.h"
#include "services/media/midi/synth.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    qrv::midi::SoundFont font;
    std::string error;
    if (!qrv::midi::readSoundFont({ data, size }, font, error))
        return 0;
    qrv::midi::Synth synth(font);
    float out[2 * 256] = {};
    for (auto const& preset : font.presets) {
        synth.message(0xB0, 0, uint8_t(preset.bank & 0x7F));
        synth.message(0xC0, uint8_t(preset.program & 0x7F), 0);
        for (uint8_t key : { 0, 60, 127 })
            synth.message(0x90, key, 100);
        synth.render(out, 256);
        synth.message(0xB0, 123, 0);
    }
    return 0;
}
