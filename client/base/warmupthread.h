#pragma once

#include <functional>
#include <thread>

// Start-up work run on a thread of its own while the GUI thread goes on; the
// thread is joined when the object goes out of scope.
class WarmUpThread
{
public:
    explicit WarmUpThread(std::function<void()> work) : m_thread(std::move(work)) {}
    ~WarmUpThread() { finish(); }

    // Waits until the work is done, for a caller that is about to need it.
    void finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    WarmUpThread(const WarmUpThread &) = delete;
    WarmUpThread &operator=(const WarmUpThread &) = delete;

private:
    std::thread m_thread;
};
