// Media slots and their playback: wave sounds held in memory, every other
// item through the platform's MCI-like command service under the one device
// alias "myid".
#pragma once

#include <cstdint>

namespace qrv {

constexpr int MEDIA_SLOTS = 256;

// Sets up the slot table (called lazily by the commands as well).
void mediaInit();
// Stops playback and releases every slot and every player (the end of the
// run). A chain to another program leaves media alone: slots, what plays
// and the items open by mcisend carry on into the next program.
void mediaShutdown();
// A MediaNotify event with its flags: when the item played with
// notification ended by itself (NOTIFY_SUCCESSFUL), its slot plays again;
// an interrupted play (aborted, superseded) repeats nothing.
void mediaNotify(int32_t flags);
// A MediaFrame event: shows the waiting video frame over its window; the
// screen's buffer is left as the script drew it.
void mediaFrame();

// Sends an MCI command text: -1 when it fails, else the decimal number at
// the start of the reply (0 when there is none). The reply is kept in
// mediaReply() until the next command.
int32_t mciCommand(char const* command);
char const* mediaReply();

// The slot kind (for tests): 0 empty, 1 wave, 2 MCI file, 3 CD track, 4 video.
int32_t mediaSlotKind(int slot);

} // namespace qrv
