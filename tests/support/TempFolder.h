// TempFolder.h - a fresh folder under the system's temporary folder, removed with everything in
// it when the object goes.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

class TempFolder
{
public:
    // Empty path() when no folder could be made.
    explicit TempFolder(const std::string& prefix = "rs232board-test-")
    {
        static std::atomic<unsigned> made{0};
        std::error_code error;
        const auto base = std::filesystem::temp_directory_path(error);
        if (error)
            return;
        // Names from the clock and a counter; create_directory refuses one that is taken.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto candidate =
                base / (prefix + std::to_string(stamp) + "-" + std::to_string(made++));
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = candidate;
                return;
            }
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    ~TempFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
