#pragma once
// The native records script GUI objects own (events, styles, stand-alone
// style states), with their owners: the collector does not run every
// finaliser before the runtime shuts down, so the module frees what is left
// when it is destroyed. Main thread only.
struct ScriptingObject;

typedef void (*GUIRecordFree)(void* record);

// The owner keeps the record's address in its first field.
void TrackGUIRecord(void* record, ScriptingObject* owner, GUIRecordFree free);
// Forgets the record; false when it is not tracked (freed with the module
// already, or never tracked), and then the caller must not free it.
bool UntrackGUIRecord(void* record);
// Frees every tracked record; owners still alive (waiting for their
// finaliser) forget theirs, so a later call raises "GetRef" rather than
// reading freed memory.
void FreeLiveGUIRecords();
