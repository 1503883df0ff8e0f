/*
 * Wraps an unnamed POSIX semaphore whose created flag lets Create and Destroy be repeated; both
 * waits resume when a signal handler interrupts them.
 */
#include "Runtime/Threads/Semaphore.h"

#include <cerrno>
#include <ctime>

void Semaphore::Create()
{
    if (!m_Created)
    {
        sem_init(&m_Semaphore, 0, 0);
        m_Created = true;
    }
}

void Semaphore::Destroy()
{
    if (m_Created)
    {
        sem_destroy(&m_Semaphore);
        m_Created = false;
    }
}

void Semaphore::WaitForSignal()
{
    while (sem_wait(&m_Semaphore) != 0 && errno == EINTR)
    {
    }
}

bool Semaphore::WaitForSignal(int timeoutMilliseconds)
{
    if (timeoutMilliseconds < 0)
        timeoutMilliseconds = 0;
    // The monotonic clock, so a wall-clock change cannot stretch the wait.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMilliseconds / 1000;
    deadline.tv_nsec += (long)(timeoutMilliseconds % 1000) * 1000000L;
    // One carry is enough, both parts being below a second: 1500 ms from 700,000,000 ns gives
    // 1,200,000,000, hence 200,000,000 and one more second.
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // The deadline is absolute, so a retry does not lengthen the wait.
    for (;;)
    {
        if (sem_clockwait(&m_Semaphore, CLOCK_MONOTONIC, &deadline) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

void Semaphore::Signal()
{
    sem_post(&m_Semaphore);
}

void Semaphore::Reset()
{
    Destroy();
    Create();
}
