#pragma once
// Defines the six transfer operations of a class declared with
// VELMO_OBJECT_CLASS. Include it only in the class's .cpp: it pulls in every
// transfer back end.
//
// Every operation hands the object to the back end's root transfer: the
// type-tree back end wraps the body in a "Base" node typed with the class
// name, the type-checked reader looks that node up first, the other four run
// the body directly.
#include "Runtime/Serialize/TransferFunctions.h"

#define VELMO_IMPLEMENT_OBJECT_TRANSFERS(ClassName)                                                                      \
    void ClassName::TransferWrite(WriteTransfer& transfer) { transfer.TransferRoot(*this, GetClassStringStatic()); }     \
    void ClassName::TransferRead(ReadTransfer& transfer) { transfer.TransferRoot(*this, GetClassStringStatic()); }       \
    void ClassName::TransferRemap(RemapTransfer& transfer) { transfer.TransferRoot(*this, GetClassStringStatic()); }     \
    void ClassName::TransferTypeTree(TypeTreeTransfer& transfer) { transfer.TransferRoot(*this, GetClassStringStatic()); } \
    void ClassName::TransferReadSwapped(ReadSwappedTransfer& transfer) { transfer.TransferRoot(*this, GetClassStringStatic()); } \
    void ClassName::TransferSafeRead(SafeReadTransfer& transfer) { transfer.TransferRoot(*this, GetClassStringStatic()); }
