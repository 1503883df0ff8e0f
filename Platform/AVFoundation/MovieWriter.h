#pragma once
// Writes short movies with the encoder (MPEG-4 part 2 in an MP4 file,
// bit-exact: the same arguments give the same bytes): the fixtures of movie
// tests and the data builder's movies.
#include <string>

// Frame k is flat grey with luma 16 + 16 k (k below 15); the movie lasts
// frames / rate seconds. False, with a reason, when the file cannot be written.
bool AVStandInWriteGreyMovie(const std::string& path, int width, int height, int frames, int rate, std::string& error);
