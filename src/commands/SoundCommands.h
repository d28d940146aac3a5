#pragma once

// Sound channels, sound packs, volumes, play and stop, fades and movies. While a movie plays
// there is no sound manager: the commands that touch a channel's buffer only complete then,
// those that set tables work as always. A channel or pack outside the tables changes nothing;
// the command still completes.
int SetSoundChannels();    // 45
int SetChannelPack();      // 46
int SetChannelStream();    // 47
int PlayDSB();             // 48
int SetPackCount();        // 49
int SetPackFileName();     // 50
int StopDSB();             // 51
int SetChannelVolumeVar(); // 65
int ApplyChannelVolume();  // 67
int SetChannelVolume();    // 72
int FadeInPlayDSB();       // 124
int FadeOutStopDSB();      // 125

// Movies: the sound manager is taken down while one plays and built again after it, its
// channels reloaded with the sounds they were named after.
int PlayAVI();             // 101
int StopAVI();             // 102
int WaitAVI();             // 103
