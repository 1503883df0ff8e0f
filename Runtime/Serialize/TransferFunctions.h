#pragma once
// Everything a .cpp needs to run transfer bodies through the six back ends.
// Include it where bodies are instantiated, not from headers.
#include "Runtime/Serialize/ReadTransfer.h"
#include "Runtime/Serialize/RemapTransfer.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Serialize/WriteTransfer.h"

// Instantiates Class::Transfer for every back end, beside the body's definition.
#define INSTANTIATE_TEMPLATE_TRANSFER(Class)                          \
    template void Class::Transfer<WriteTransfer>(WriteTransfer&);     \
    template void Class::Transfer<ReadTransfer>(ReadTransfer&);       \
    template void Class::Transfer<ReadSwappedTransfer>(ReadSwappedTransfer&); \
    template void Class::Transfer<RemapTransfer>(RemapTransfer&);     \
    template void Class::Transfer<TypeTreeTransfer>(TypeTreeTransfer&); \
    template void Class::Transfer<SafeReadTransfer>(SafeReadTransfer&);
