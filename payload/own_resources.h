// The installer's check of its own resources, made once at start-up before
// the status window is built: that damage to the resource directory, to a
// resource's name or to the status window shows the damaged box instead of
// a page fault, a missing-resource error or a wrong window.
#pragma once

namespace sfx {

// Fails with EReadError when the program's resources are damaged:
//  - a directory, entry or data lies outside the image or its resource
//    section (platform/resource_bounds.h), or one of our resources does;
//  - the program is marked (payload/records_mark.h) and a resource the mark
//    names is not found;
//  - the checksum record is damaged, or TFORM1 is not the size and CRC-32
//    the record holds for it (payload/checksums.h).
// A program without mark and record passes as long as its tree is in bounds.
void CheckOwnResources();

}  // namespace sfx
