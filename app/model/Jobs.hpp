#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QThreadPool>

#include <utility>

namespace zumbrel {

// The app's own pool for blocking core calls (locks, tools, files), which never run on the GUI
// thread. Its threads mostly wait, so it is sized for waiting, not for the cores.
QThreadPool& jobPool();

// Runs `work` on the job pool. The result comes back through the future, on the GUI thread with
// `.then(context, …)`, which never runs once the context is gone. The work captures values (and
// a stop token), never a model: the model may be gone before it ends.
template <class Work>
auto runJob(Work&& work) {
    return QtConcurrent::run(&jobPool(), std::forward<Work>(work));
}

}  // namespace zumbrel
