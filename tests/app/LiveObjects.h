#pragma once
// Counts the QObjects alive in the whole process, for tests that check a
// long run leaves none behind.
#include <QObject>

#include <atomic>

// QtCore's table of hooks for debugging tools.
extern quintptr qtHookData[];

// Counts the objects made and destroyed in the whole process, on every
// thread, through the hooks Qt keeps for debugging tools (slot 3 of
// qtHookData is called for each QObject made, slot 4 for each destroyed).
// The count between two moments is how many more objects live.
class LiveObjects {
public:
    LiveObjects()
    {
        s_Previous[0] = qtHookData[AddSlot];
        s_Previous[1] = qtHookData[RemoveSlot];
        qtHookData[AddSlot] = reinterpret_cast<quintptr>(&Added);
        qtHookData[RemoveSlot] = reinterpret_cast<quintptr>(&Removed);
    }
    ~LiveObjects()
    {
        qtHookData[AddSlot] = s_Previous[0];
        qtHookData[RemoveSlot] = s_Previous[1];
    }
    LiveObjects(const LiveObjects&) = delete;
    LiveObjects& operator=(const LiveObjects&) = delete;
    static qint64 Count() { return s_Live.load(); }

private:
    using Hook = void (*)(QObject*);
    static constexpr int AddSlot = 3;
    static constexpr int RemoveSlot = 4;
    static void Added(QObject* object)
    {
        ++s_Live;
        if (s_Previous[0])
            reinterpret_cast<Hook>(s_Previous[0])(object);
    }
    static void Removed(QObject* object)
    {
        --s_Live;
        if (s_Previous[1])
            reinterpret_cast<Hook>(s_Previous[1])(object);
    }
    static inline std::atomic<qint64> s_Live{0};
    static inline quintptr s_Previous[2] = {};
};
