#pragma once

class TandrelView;

// Resizes the view's image window so the view shows exactly the zoomed image,
// within the room the main window leaves it. The window does not move.
void FitFrameToImage(TandrelView& view);
