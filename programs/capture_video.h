// intro-capture's video: the pictures and the sound of a capture handed to
// ffmpeg through pipes as they are made, and one file (.mp4 or .mkv) that
// ffmpeg writes from them. No frame or sound touches the disk on the way.
//
// Every picture is scaled to 1280x960 (4:3) by whole pixels: each source
// pixel becomes a block of output pixels, nearest neighbour, never blended.
// The graphics mode's 320x200 becomes 4 columns by 5, 5, 5, 5, 4 rows per
// pixel; the text mode's 720x400 becomes 2, 2, 2, 2, 1, 2, 2, 2, 1 columns
// across each 9-pixel character cell and 3, 2, 3, 2, 2 rows per five
// source rows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The video's picture size. Its rate is the show's own retrace rate,
// RetraceRateMilliHertz / 1000 frames a second, the rate the capture's clock
// and its sound count, so that pictures and sound never part.
constexpr int VideoWidth = 1280;
constexpr int VideoHeight = 960;
// Descriptors a video holds at most, while ffmpeg starts: the file, ffmpeg's
// copy of it and both ends of its three pipes.
constexpr int VideoDescriptors = 8;

// True when path names a video file this program writes (.mp4 or .mkv).
bool VideoPathAccepted(const char* path);
// Scales a native picture (0xFFRRGGBB, width x height, no padding) into
// rgb, VideoWidth x VideoHeight of 8-bit red, green, blue, by whole pixels.
void ScaleToVideo(const uint32_t* pixels, int width, int height, uint8_t* rgb);
// Starts ffmpeg writing path, sound at rate hertz, 16-bit stereo; false with
// the reason. The file appears only once FinishVideo has succeeded.
bool StartVideo(const char* path, int rate, std::string& error);
// Hands the current picture to ffmpeg, scaled; frame counts displayed frames
// (for the cursor's and the text's blinking). False with the reason.
bool WriteVideoFrame(unsigned frame, std::string& error);
// Hands count interleaved stereo frames of sound to ffmpeg; false with the reason.
bool WriteVideoSound(const int16_t* frames, int count, std::string& error);
// Ends both streams, waits for ffmpeg and puts the file in place; false with
// the reason, the file then left as it was.
bool FinishVideo(std::string& error);
// Stops ffmpeg after a failure elsewhere and removes what it wrote. Safe to
// call when no video is being written.
void AbandonVideo();
// Bytes of the video file written so far; once finished, its size.
uint64_t VideoBytesWritten();
