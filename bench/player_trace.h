// What a preview showed and played, and when: a recorder for the player's
// timing trace (player_set_trace) and the figures drawn from it. Shared by
// kivo-player-bench and the player's tests.
//
// A picture is seen when it is presented; a sound is heard when the device
// has played what it held before it (the trace's heard time). Flashes (white
// pictures) and beeps (sound after a quiet stretch) found in what was seen and
// heard give the offset of every flash from its beep.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "player/player.h"

class PlayerTraceRecorder {
public:
    struct Picture {
        int64_t presented_us;
        int64_t due_us;
        double pts;
        bool white;
        int64_t pos;  // where its packet lies in the source file; -1 when not known
    };
    struct Sound {
        int64_t heard_us;
        double pts;  // -1 for silence
        double seconds;
        int peak;    // the largest sample magnitude
    };
    struct Onset {
        int64_t at_us;  // presented or heard
        double pts;
    };

    // Starts recording (the recorder must outlive the recording).
    void Start()
    {
        PlayerTrace trace;
        trace.picture = OnPicture;
        trace.audio = OnAudio;
        trace.context = this;
        player_set_trace(trace);
    }
    static void Stop() { player_set_trace(PlayerTrace{}); }

    std::vector<Picture> Pictures() const
    {
        std::lock_guard lock(mutex_);
        return pictures_;
    }
    std::vector<Sound> Sounds() const
    {
        std::lock_guard lock(mutex_);
        return sounds_;
    }
    std::vector<Onset> Beeps() const
    {
        std::lock_guard lock(mutex_);
        return beeps_;
    }
    // Flashes: white pictures after one that is not.
    std::vector<Onset> Flashes() const
    {
        std::vector<Onset> out;
        bool was_white = false;
        for (const Picture& p : Pictures()) {
            if (p.white && !was_white) out.push_back({p.presented_us, p.pts});
            was_white = p.white;
        }
        return out;
    }

    // When the sound of time stamp pts was heard: of the pieces that hold it,
    // the one heard nearest to near_us (a seek may play a time twice).
    static std::optional<int64_t> HeardAt(const std::vector<Sound>& sounds, double pts, int64_t near_us)
    {
        std::optional<int64_t> best;
        for (const Sound& s : sounds) {
            if (s.pts < 0 || pts < s.pts || pts >= s.pts + s.seconds) continue;
            const int64_t at = s.heard_us + static_cast<int64_t>((pts - s.pts) * 1e6);
            if (!best || std::llabs(at - near_us) < std::llabs(*best - near_us)) best = at;
        }
        return best;
    }

    // Seconds from each picture's sound to the picture (positive: the picture
    // comes after its sound); pictures without sound are left out.
    static std::vector<double> PictureOffsets(const std::vector<Picture>& pictures, const std::vector<Sound>& sounds)
    {
        std::vector<double> out;
        for (const Picture& p : pictures)
            if (const auto heard = HeardAt(sounds, p.pts, p.presented_us))
                out.push_back(static_cast<double>(p.presented_us - *heard) * 1e-6);
        return out;
    }

    // Seconds from each beep to its flash (the flash whose time stamp lies
    // within half a second of the beep's), for the flashes seen at or after
    // since_us and before until_us.
    std::vector<double> FlashOffsets(int64_t since_us = 0, int64_t until_us = INT64_MAX) const
    {
        std::vector<double> out;
        const std::vector<Onset> beeps = Beeps();
        for (const Onset& f : Flashes()) {
            if (f.at_us < since_us || f.at_us >= until_us) continue;
            const Onset* match = nullptr;
            for (const Onset& b : beeps)
                if (std::fabs(b.pts - f.pts) < 0.5 &&
                    (!match || std::llabs(b.at_us - f.at_us) < std::llabs(match->at_us - f.at_us)))
                    match = &b;
            if (match) out.push_back(static_cast<double>(f.at_us - match->at_us) * 1e-6);
        }
        return out;
    }

    // Pictures presented more than period after they were due: when their
    // sound was heard, or, without sound, when the player meant to show them.
    // Pictures presented before skip_until_us are not counted.
    static int LatePictures(const std::vector<Picture>& pictures, const std::vector<Sound>& sounds, double period,
                            int64_t skip_until_us)
    {
        int late = 0;
        for (const Picture& p : pictures) {
            if (p.presented_us < skip_until_us) continue;
            const int64_t due = HeardAt(sounds, p.pts, p.presented_us).value_or(p.due_us);
            if (static_cast<double>(p.presented_us - due) * 1e-6 > period) ++late;
        }
        return late;
    }

private:
    static void OnPicture(void* context, const PlayerPictureTrace& t)
    {
        auto* self = static_cast<PlayerTraceRecorder*>(context);
        const int r = (t.centre_pixel >> 16) & 0xff, g = (t.centre_pixel >> 8) & 0xff, b = t.centre_pixel & 0xff;
        std::lock_guard lock(self->mutex_);
        self->pictures_.push_back({t.presented_us, t.due_us, t.pts, r > 200 && g > 200 && b > 200, t.pos});
    }

    static void OnAudio(void* context, const PlayerAudioTrace& t)
    {
        auto* self = static_cast<PlayerTraceRecorder*>(context);
        if (t.sample_rate <= 0 || t.channels <= 0) return;
        std::lock_guard lock(self->mutex_);
        // A beep: a loud sample a quarter of a second of the source's time
        // after the last loud one, or before it (a seek back). Counted in the
        // source's time, the silence of a pause splits no beep in two.
        int peak = 0;
        for (int i = 0; i < t.frames; ++i) {
            int frame_peak = 0;
            for (int c = 0; c < t.channels; ++c)
                frame_peak = std::max(frame_peak, std::abs(t.samples[i * t.channels + c]));
            peak = std::max(peak, frame_peak);
            if (t.pts < 0 || frame_peak <= 3000) continue;
            const double pts = t.pts + static_cast<double>(i) / t.sample_rate;
            if (pts - self->last_loud_pts_ >= 0.25 || pts < self->last_loud_pts_)
                self->beeps_.push_back({t.heard_us + int64_t{i} * 1000000 / t.sample_rate, pts});
            self->last_loud_pts_ = pts;
        }
        self->sounds_.push_back({t.heard_us, t.pts, static_cast<double>(t.frames) / t.sample_rate, peak});
    }

    mutable std::mutex mutex_;
    std::vector<Picture> pictures_;
    std::vector<Sound> sounds_;
    std::vector<Onset> beeps_;
    double last_loud_pts_ = -1.0;
};

// The median and the largest magnitude of a set of offsets (0 when empty).
inline double MedianOf(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
inline double WorstOf(const std::vector<double>& v)
{
    double worst = 0;
    for (double x : v)
        if (std::fabs(x) > std::fabs(worst)) worst = x;
    return worst;
}
