#pragma once
// An export monitor for tests: records every progress report and cancels when told.
#include "engine/EngineNotifications.h"

#include <functional>
#include <vector>

class RecordingMonitor final : public ExportMonitor {
public:
    void OnExportProgress(int percent) override {
        percents.push_back(percent);
        if (onProgress)
            onProgress();
    }
    bool ExportCancelled() override { return cancel; }

    std::vector<int> percents;
    bool cancel = false;
    std::function<void()> onProgress;
};
