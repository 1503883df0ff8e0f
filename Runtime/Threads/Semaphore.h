#pragma once
// Counting semaphore starting at 0, no maximum. A signal given before anybody
// waits is kept. Signal may be called from any thread.
#include <semaphore.h>

class Semaphore
{
public:
    Semaphore() { Create(); }
    ~Semaphore() { Destroy(); }
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Create();  // count 0; does nothing when already created
    void Destroy(); // releases the handle; waiting on it afterwards is an error
    void WaitForSignal();
    // Waits at most the given time (monotonic clock); true when signalled.
    bool WaitForSignal(int timeoutMilliseconds);
    void Signal();
    void Reset(); // destroy, then create with count 0

private:
    sem_t m_Semaphore;
    bool m_Created = false;
};
