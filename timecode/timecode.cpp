// Timecode: being written
