#pragma once

// Helpers shared by the benchmark programs.

#include <apt-pkg/fileutl.h>
#include <apt-pkg/tagfile.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace Bench {

// Median wall time of `runs` runs of `work`, in milliseconds.
template<typename F>
double medianMs(int runs, F &&work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// libapt-pkg's parse of a status file with the same output as ours: the
// name and version of every installed package.
inline size_t aptReadStatus(const std::string &path)
{
    FileFd fd(path, FileFd::ReadOnly);
    pkgTagFile tags(&fd);
    pkgTagSection section;
    std::vector<std::pair<std::string, std::string>> installed;
    while (tags.Step(section)) {
        const APT::StringView status = section.Find(APT::StringView("Status"));
        const size_t blank = status.rfind(' ');
        const APT::StringView state = blank == APT::StringView::npos ? status : status.substr(blank + 1);
        if (state != "installed")
            continue;
        installed.emplace_back(section.Find(APT::StringView("Package")).to_string(),
                               section.Find(APT::StringView("Version")).to_string());
    }
    return installed.size();
}

} // namespace Bench
