/*
 * Makes a named pipe and runs work that might block on it in a second thread, freeing that thread
 * if it gets stuck.
 */
#include "app/support/named_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace quorvel::test {

NamedPipe::NamedPipe(const juce::File& file) : pipe(file) {
    ok = ::mkfifo(file.getFullPathName().toRawUTF8(), 0644) == 0;
}

bool NamedPipe::finishesWithoutBlocking(const std::function<void()>& work) const {
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    const bool inTime = done.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    // Repeated, since the work may open the pipe again. A non-blocking open for writing fails
    // while there is no reader.
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int writer = ::open(pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    runner.join();
    return inTime;
}

}  // namespace quorvel::test
