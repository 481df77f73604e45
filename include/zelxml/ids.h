/// @file
/// Class ids of the three creatable classes and the id of the type library
/// ZelXmlLib. These values are fixed forever: registries and clients keep them.
#pragma once

#include "comrt/types.h"

/// The id of the type library ZelXmlLib.
inline constexpr GUID LIBID_ZelXmlLib = {
    0xC92C4768, 0x6B9A, 0x43F3, {0x82, 0x63, 0x6C, 0x40, 0xB8, 0xD1, 0x68, 0x88}};
/// ZelXmlClass, ProgID "Zel.Class": a class made on its own, without storage,
/// working in memory only (IzelClassEx).
inline constexpr CLSID CLSID_ZelXmlClass = {
    0x2ADD7B8C, 0xE1EC, 0x4FF5, {0xA9, 0x3A, 0xB5, 0x1A, 0x82, 0xFC, 0xA9, 0xA6}};
/// ZelXmlStorage, ProgID "Zel.Storage": the persistent storage (IzelStorageEx,
/// IPersistFile), an index file and one class file per class.
inline constexpr CLSID CLSID_ZelXmlStorage = {
    0xAA67684A, 0x9CF4, 0x468C, {0x8E, 0x83, 0x69, 0x51, 0xE5, 0x7D, 0x58, 0x24}};
/// ZelXmlTemporaryStorage, ProgID "Zel.TemporaryStorage": the temporary storage
/// without schema (IzelStorage, IPersistFile), one file of its own format.
inline constexpr CLSID CLSID_ZelXmlTemporaryStorage = {
    0x84198577, 0x34FB, 0x4B99, {0x99, 0x57, 0xD8, 0xDD, 0x66, 0xA5, 0xE2, 0x01}};

/// The major version of the type library.
inline constexpr unsigned kZelXmlLibMajorVersion = 1;
/// The minor version of the type library.
inline constexpr unsigned kZelXmlLibMinorVersion = 0;
