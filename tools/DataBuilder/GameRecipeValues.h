/*
 * These inline helpers fill in a PlayerDataValue or PlayerDataScript and return it by value, so a
 * recipe can be written as nested initialisers. Each value helper sets the kind together with the
 * member that carries its payload (number, text, vector, texts, keys or records) and leaves the
 * other members at their defaults.
 */
#pragma once
// Small builders of the game data's recipe values (PlayerDataWriter.h):
// numbers, texts, vectors, references, curves, records and the game's
// script behaviours.
#include <string>
#include <utility>
#include <vector>

#include "tools/DataBuilder/PlayerDataWriter.h"

namespace GameRecipe
{
inline PlayerDataValue Number(PlayerDataValueKind kind, double number)
{
    PlayerDataValue value;
    value.kind = kind;
    value.number = number;
    return value;
}

inline PlayerDataValue Text(PlayerDataValueKind kind, const char* text)
{
    PlayerDataValue value;
    value.kind = kind;
    value.text = text;
    return value;
}

// Two-component values can leave out z and w, which are then stored as 0.
inline PlayerDataValue Floats(PlayerDataValueKind kind, float x, float y, float z = 0, float w = 0)
{
    PlayerDataValue value;
    value.kind = kind;
    value.vector[0] = x, value.vector[1] = y, value.vector[2] = z, value.vector[3] = w;
    return value;
}

inline PlayerDataScript Script(const char* className, const char* nameSpace, const core_string& assemblyName)
{
    PlayerDataScript script;
    script.className = className;
    script.nameSpace = nameSpace;
    script.assemblyName = assemblyName;
    return script;
}

// The list is taken by value and moved, so a temporary built at the call is not copied again.
inline PlayerDataValue References(std::vector<std::string> targets)
{
    PlayerDataValue list;
    list.kind = PlayerDataValueKind::kReferenceList;
    list.texts = std::move(targets);
    return list;
}

inline PlayerDataScript GameScript(const char* className)
{
    return Script(className, "KavoSalon", "SalonGame.dll");
}

inline PlayerDataValue Reference(const char* target)
{
    return Text(PlayerDataValueKind::kReference, target);
}

// Keys are one flat list; the recipes write them as time, value pairs, so {0, 0, 0.3f, 1} is two
// keys.
inline PlayerDataValue Curve(std::vector<float> keys)
{
    PlayerDataValue curve;
    curve.kind = PlayerDataValueKind::kCurve;
    curve.keys = std::move(keys);
    return curve;
}

// A single record is stored as a list of one, in the same member RecordList fills.
inline PlayerDataValue Record(std::vector<PlayerDataField> fields)
{
    PlayerDataValue record;
    record.kind = PlayerDataValueKind::kRecord;
    record.records = {std::move(fields)};
    return record;
}

inline PlayerDataValue RecordList(std::vector<std::vector<PlayerDataField>> records)
{
    PlayerDataValue list;
    list.kind = PlayerDataValueKind::kRecordList;
    list.records = std::move(records);
    return list;
}

} // namespace GameRecipe
