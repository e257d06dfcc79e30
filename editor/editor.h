// The track editor: what the shell and the track loader call.
#pragma once
