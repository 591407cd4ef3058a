// A gangflash-sim process for serial tests: started with N boxes in a temporary folder,
// stopped with SIGTERM.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <string>
#include <vector>

class SimProcess {
  public:
    // Starts the simulator with the box count and a sim subfolder of the temporary folder, then
    // reads its standard output one line per device path until it has as many paths as boxes,
    // waiting up to 10 s for each batch of output. If nothing comes in time, it records a
    // non-fatal failure and returns with fewer paths, so tests check devices().size() before they
    // index into it.
    explicit SimProcess(int boxes, QStringList extra = {}) {
        process_.setProgram(GANGFLASH_SIM);
        process_.setArguments(
            QStringList{"--boxes", QString::number(boxes), "--dir", dir_.path() + "/sim"} + extra);
        // Standard error goes straight to the test's output, so only standard output is read for
        // device paths.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        while (static_cast<int>(devices_.size()) < boxes) {
            if (!process_.canReadLine() && !process_.waitForReadyRead(10000)) {
                ADD_FAILURE() << "gangflash-sim printed no device paths";
                return;
            }
            while (process_.canReadLine()) {
                devices_.push_back(process_.readLine().trimmed().toStdString());
            }
        }
    }
    ~SimProcess() { stop(); }

    const std::vector<std::string>& devices() const { return devices_; }
    QString configFile() const { return dir_.path() + "/sim/ConfigDvg.ini"; }

    // Once the process has ended, this only returns the last exit code, so the destructor's call
    // after an explicit stop sends nothing. Otherwise terminate() sends SIGTERM and waits up to 10
    // s.
    int stop() {
        if (process_.state() == QProcess::NotRunning) {
            return process_.exitCode();
        }
        process_.terminate();
        process_.waitForFinished(10000);
        return process_.exitCode();
    }

  private:
    QTemporaryDir dir_;
    QProcess process_;
    std::vector<std::string> devices_;
};
