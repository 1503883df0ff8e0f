namespace KavoGrowTool
{
    // A picture's size in pixels; Empty when it cannot be read.
    public struct ImageSize
    {
        public int width;
        public int height;

        public static readonly ImageSize Empty = new ImageSize(0, 0);

        public ImageSize(int width, int height)
        {
            this.width = width;
            this.height = height;
        }

        public override string ToString() { return "(" + width + ", " + height + ")"; }

        // The pixel size a PNG's header or a JPEG's first frame header gives;
        // Empty for anything else, short or cut-off data included.
        public static ImageSize Of(byte[] data)
        {
            if (data == null)
                return Empty;
            if (data.Length >= 24 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G' && data[4] == 0x0D &&
                data[5] == 0x0A && data[6] == 0x1A && data[7] == 0x0A)
                return new ImageSize(Int32At(data, 16), Int32At(data, 20));
            if (data.Length >= 2 && data[0] == 0xFF && data[1] == 0xD8)
                return JpegFrameSize(data);
            return Empty;
        }

        static int Int32At(byte[] data, int at)
        {
            return (data[at] << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3];
        }

        static int UInt16At(byte[] data, int at)
        {
            return (data[at] << 8) | data[at + 1];
        }

        // Walks the segments after the start of image up to the first frame
        // header (baseline, progressive or any other coding), passing over fill
        // bytes and the markers that carry no length; the start of scan ends it.
        static ImageSize JpegFrameSize(byte[] data)
        {
            int p = 2;
            while (p < data.Length)
            {
                if (data[p] != 0xFF)
                    return Empty;
                while (p < data.Length && data[p] == 0xFF)
                    ++p;
                if (p >= data.Length)
                    return Empty;
                int marker = data[p];
                ++p;
                if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
                    continue;
                if (marker == 0xDA || marker == 0xD9 || p + 2 > data.Length)
                    return Empty;
                int length = UInt16At(data, p);
                bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
                if (frame)
                    return p + 7 <= data.Length ? new ImageSize(UInt16At(data, p + 5), UInt16At(data, p + 3)) : Empty;
                if (length < 2)
                    return Empty;
                p += length;
            }
            return Empty;
        }
    }
}
