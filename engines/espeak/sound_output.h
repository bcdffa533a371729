// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// Where one utterance's sound goes: 16-bit stereo frames, left then right.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Called once on the speech thread before the first utterance, so that
    // the first one starts as quickly as later ones.
    virtual void prepare(int /*sampleRate*/) {}
    // Starts utterance number (1, 2, ... in call order) of character chr.
    // False when the sound cannot go anywhere; the utterance is dropped.
    virtual bool begin(uint64_t number, int chr, int sampleRate) = 0;
    // False: nothing more of this utterance can be taken; its synthesis
    // stops.
    virtual bool write(const int16_t* frames, size_t count) = 0;
    // From any thread, while the speech thread may be inside write or end:
    // makes a write or end that waits for the listener return soon. Stop
    // and Close are then not held up by sound already on its way.
    virtual void interrupt() {}
    // Ends the utterance; cut: it was stopped part-way.
    virtual void end(bool cut) = 0;
};
