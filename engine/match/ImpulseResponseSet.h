#pragma once

#include <array>
#include <vector>

/** The match character: the index into a build's three responses. */
enum QuackLevel
{
    direct = 0,
    natural = 1,
    roomy = 2
};

constexpr int kNumQuackLevels = 3;

/** The three responses of one build, indexed by QuackLevel; length 0 means empty. */
struct ImpulseResponseSet
{
    int length = 0; // tap count of the build that produced it
    std::array<std::vector<float>, kNumQuackLevels> responses;
};

/** Whether the spectra of the last build had consistent sizes, so that an export carries the match. */
struct MatchCurves
{
    void compute (const std::vector<float>& pickupPower, const std::vector<float>& micPower,
                  const std::vector<float>& crossReal, const std::vector<float>& crossImag)
    {
        valid = ! pickupPower.empty() && micPower.size() == pickupPower.size()
                && crossReal.size() == pickupPower.size() && crossImag.size() == pickupPower.size();
    }

    bool valid = false;
};
