#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <random>

namespace KSV::Simulator {

// A magnet as the probes see it: a central field with linear gradients, a
// slow linear drift and white noise on every reading.
struct sMagnet {
    double centralFieldT = 1.5;
    std::array<double, 3> gradientTPerM{};  // dB/dx, dB/dy, dB/dz
    double noisePpm = 0.05;                 // standard deviation of one reading
    double driftPpmPerHour = 0.0;
};

class CFieldModel {
public:
    explicit CFieldModel(const sMagnet& magnet = sMagnet(), uint32_t seed = 1);

    // The field without noise at a position (metres) after a time (seconds).
    double MeanFieldT(const std::array<double, 3>& position, double elapsedSeconds) const;
    // One noisy reading of the field.
    double FieldT(const std::array<double, 3>& position, double elapsedSeconds);
    // One probe's NMR frequency for a gyromagnetic ratio in Hz per tesla.
    double FrequencyHz(const std::array<double, 3>& position, double gyroHzPerT, double elapsedSeconds);

    const sMagnet& Magnet() const { return m_magnet; }

private:
    sMagnet m_magnet;
    std::mutex m_mutex;  // guards the generator
    std::mt19937 m_random;
    std::normal_distribution<double> m_normal{0.0, 1.0};
};

} // namespace KSV::Simulator
