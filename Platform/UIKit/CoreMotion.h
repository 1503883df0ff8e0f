#pragma once
// The motion manager of the stand-in platform: an accelerometer whose samples
// come from whoever feeds them (tests, a scripted run); no gyroscope and no
// device motion. Samples reach the handler on the feeding thread, as the
// system's sensor queue would run it off the main thread.
#include <functional>
#include <mutex>

struct CMAcceleration
{
    double x, y, z; // in g, device axes
};

class CMMotionManager
{
public:
    typedef std::function<void(const CMAcceleration& acceleration, double timestamp)> AccelerometerHandler;

    CMMotionManager();
    ~CMMotionManager();
    CMMotionManager(const CMMotionManager&) = delete;
    CMMotionManager& operator=(const CMMotionManager&) = delete;

    bool IsAccelerometerAvailable() const { return true; }
    bool IsGyroAvailable() const { return false; }
    bool IsDeviceMotionAvailable() const { return false; }

    void StartAccelerometerUpdates(AccelerometerHandler handler);
    void StopAccelerometerUpdates();
    bool IsAccelerometerActive() const;
    void SetAccelerometerUpdateInterval(double seconds) { m_Interval = seconds; }
    double AccelerometerUpdateInterval() const { return m_Interval; }
    // Neither is available here: starting them does nothing.
    void StartGyroUpdates() {}
    void SetGyroUpdateInterval(double) {}
    void StartDeviceMotionUpdates() {}
    void SetDeviceMotionUpdateInterval(double) {}
    void StopGyroUpdates() {}
    void StopDeviceMotionUpdates() {}

    // The live manager (the most recently created one still alive), or null.
    static CMMotionManager* Current();
    // Feeds one accelerometer sample to the running handler; nothing while
    // the accelerometer is off.
    void DeliverAccelerometerSample(double x, double y, double z, double timestamp);

private:
    mutable std::mutex m_Mutex;
    AccelerometerHandler m_Handler;
    double m_Interval = 0.0;
};
