// Fuzz harness for the MIDI file reader: the input is a MIDI file. What it
// accepts stays within the longest length and plays in time order.
#include <cstddef>
#include <cstdint>

#include "services/media/midi/smf.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    qrv::midi::Sequence sequence;
    std::string error;
    if (!qrv::midi::readSmf({ data, size }, sequence, error))
        return 0;
    int64_t last = 0;
    for (auto const& e : sequence.events) {
        if (e.us < last || e.us > sequence.lengthUs || e.status < 0x80 || e.status >= 0xF0)
            __builtin_trap();
        last = e.us;
    }
    if (sequence.lengthUs > qrv::midi::MAX_LENGTH_US)
        __builtin_trap();
    return 0;
}
