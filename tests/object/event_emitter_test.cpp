/*
 * Checks that an emitter passes an event to the handlers of its type, in the order they were
 * added, and that it owns those handlers. A handler built by NewHandler belongs to the emitter
 * once AddListener has taken it, and is destroyed by RemoveListener, Clear or the emitter's own
 * end. Recorder gathers the tags and the number of destroyed handlers.
 */
#include "object/event_emitter.h"

#include "alloc_probe.h"
#include "object/event.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace {

struct PingEvent : FbxEvent<PingEvent> {
    static const char* TypeName() { return "EmitterTest.Ping"; }
};
struct PongEvent : FbxEvent<PongEvent> {
    static const char* TypeName() { return "EmitterTest.Pong"; }
};

// Must outlive the handlers, since their destructors still write to it; the tests declare it
// before the emitter.
struct Recorder {
    std::string log;
    int destroyed = 0;
};

// A handler that writes its tag when it receives an event of type E.
template <class E>
class TagHandler final : public FbxEventHandler {
public:
    TagHandler(Recorder* recorder, char tag) : recorder_(recorder), tag_(tag) {}
    ~TagHandler() override { ++recorder_->destroyed; }
    int32_t HandledTypeId() const override { return E::GetStaticTypeId(); }
    void Receive(const FbxEventBase&) override { recorder_->log += tag_; }

private:
    Recorder* recorder_;
    char tag_;
};

template <class E>
FbxEventHandler* NewHandler(Recorder* recorder, char tag)
{
    // The handler is built in a block from FbxMemAlloc, so it has to be released by a destructor
    // call and FbxMemFree, not by delete.
    void* block = FbxMemAlloc(sizeof(TagHandler<E>));
    return new (block) TagHandler<E>(recorder, tag);
}

TEST(EventEmitter, CallsOnlyHandlersOfTheEventTypeInRegistrationOrder)
{
    Recorder r;
    {
        FbxEventEmitter emitter;
        emitter.AddListener(NewHandler<PingEvent>(&r, 'A'));
        emitter.AddListener(NewHandler<PongEvent>(&r, 'x'));
        emitter.AddListener(NewHandler<PingEvent>(&r, 'B'));
        emitter.AddListener(NewHandler<PingEvent>(&r, 'C'));
        emitter.Emit(PingEvent());
        EXPECT_EQ(r.log, "ABC");
        r.log.clear();
        emitter.Emit(PongEvent());
        EXPECT_EQ(r.log, "x");
    }
    EXPECT_EQ(r.destroyed, 4); // the emitter owns its handlers
}

TEST(EventEmitter, RemoveAndClear)
{
    // Done before the probe starts, so that what the registry allocates for the type is not
    // counted in Live().
    PingEvent::GetStaticTypeId(); // the registry's entry is process-wide, not the emitter's
    AllocProbe probe;
    Recorder r;
    FbxEventEmitter emitter;
    emitter.RemoveListener(nullptr); // never had a list: nothing
    emitter.Clear();
    EXPECT_EQ(emitter.GetList(), nullptr);

    FbxEventHandler* a = NewHandler<PingEvent>(&r, 'A');
    FbxEventHandler* b = NewHandler<PingEvent>(&r, 'B');
    emitter.AddListener(a);
    emitter.AddListener(b);
    // This handler lives on the stack, so destroying or freeing it would be wrong. The count of 1
    // below belongs to handler A alone.
    TagHandler<PingEvent> stranger(&r, 'S');
    emitter.RemoveListener(&stranger); // not in the list: nothing changes
    emitter.RemoveListener(a);
    EXPECT_EQ(r.destroyed, 1);
    emitter.Emit(PingEvent());
    EXPECT_EQ(r.log, "B");

    emitter.Clear();
    EXPECT_EQ(r.destroyed, 2);
    EXPECT_EQ(emitter.GetList(), nullptr);
    EXPECT_FALSE(emitter.HasListeners());
    emitter.Clear();
    EXPECT_EQ(r.destroyed, 2);
    // Nothing is left allocated although the emitter still exists: Clear releases the list along
    // with the handlers.
    EXPECT_EQ(probe.Live(), 0);
}

TEST(EventEmitter, FailedHeadAllocationAddsNothing)
{
    Recorder r;
    // Allocated before the probe, so that the failure set for allocation 0 hits the emitter's list
    // and not the handler.
    FbxEventHandler* h = NewHandler<PingEvent>(&r, 'A');
    {
        AllocProbe probe;
        FbxEventEmitter emitter;
        probe.FailAllocation(0);
        emitter.AddListener(h);
        EXPECT_EQ(emitter.GetList(), nullptr);
    }
    // The emitter never took the handler, so it still belongs to the test, which destroys and
    // frees it by hand.
    h->~FbxEventHandler();
    FbxMemFree(h);
}

} // namespace
