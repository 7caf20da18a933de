// znr-simulator [--config FILE]: serves the simulated instruments until
// SIGINT or SIGTERM, then takes its sockets and resource table back. SIGUSR1
// presses the remote box's start button once, SIGUSR2 the button of the box
// wired to the ZNR5170 camera.
#include "simulator/Simulator.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    std::string configPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--config" && i + 1 < argc) {
            configPath = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::printf("usage: %s [--config FILE]\n", argv[0]);
            return 0;
        } else {
            std::fprintf(stderr, "%s: unknown argument %s\nusage: %s [--config FILE]\n", argv[0], arg.c_str(),
                         argv[0]);
            return 2;
        }
    }

    KSV::Simulator::sSimulatorConfig config;
    std::string error;
    if (!configPath.empty() && !KSV::Simulator::ReadSimulatorConfig(configPath, config, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 2;
    }

    // Block the stop signals and the button signal before any thread starts,
    // so that every thread inherits the mask and only sigwait below receives
    // them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGUSR1);
    sigaddset(&stop, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    KSV::Simulator::CSimulator simulator(config);
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    for (const auto& r : simulator.Resources())
        std::printf("%s%s%s\n", r.name.c_str(), r.alias.empty() ? "" : " alias ", r.alias.c_str());
    std::printf("resource table: %s\n", simulator.ResourceTablePath().c_str());
    std::fflush(stdout);

    int received = 0;
    while (sigwait(&stop, &received) == 0 && (received == SIGUSR1 || received == SIGUSR2)) {
        if (auto* box = simulator.RemoteBox(); box && received == SIGUSR1) {
            // Held for a few of the host's polls, as a finger would.
            box->SetStartButton(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            box->SetStartButton(false);
        }
        if (auto* camera = simulator.Camera(); camera && received == SIGUSR2) {
            // The box wired to the camera's main unit is read in the host's
            // probe-array scans, 180 ms apart: held across a few of them.
            camera->SetButtonPressed(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            camera->SetButtonPressed(false);
        }
    }
    simulator.Stop();
    std::printf("stopped (%s)\n", received == SIGINT ? "SIGINT" : "SIGTERM");
    return 0;
}
