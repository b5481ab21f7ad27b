// The picture decoders of this library, for the picload command.
#pragma once

namespace qrv::picture {

// Installs the BMP, MAG and JPEG readers (setPictureReader).
void installPictureReaders();

} // namespace qrv::picture
