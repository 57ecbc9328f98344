#pragma once
// Direct single-precision 3-D convolution without a column buffer. Layouts:
// image [B][C][D][R][Q], kernel [Kn][C][kd][kr][kc], output [B][Kn][od][orr][oc];
// zero padding, no dilation. The output extents are used as given.
void cpu_low_mem_conv3D(int B, int C, int D, int R, int Q, const float* image, int Kn, int kd, int kr, int kc,
                        const float* kernel, int od, int orr, int oc, float* output, int pd, int pr, int pc, int sd,
                        int sr, int sc);
// Adds the batch's weight gradient into kernel_grad.
void cpu_low_mem_conv3D_grad(int B, int C, int D, int R, int Q, const float* image, int Kn, int kd, int kr, int kc,
                             float* kernel_grad, int od, int orr, int oc, const float* output_grad, int pd, int pr,
                             int pc, int sd, int sr, int sc);
// Adds the input gradient into image_grad.
void cpu_low_mem_conv3D_back(int B, int C, int D, int R, int Q, float* image_grad, int Kn, int kd, int kr, int kc,
                             const float* kernel, int od, int orr, int oc, const float* output_grad, int pd, int pr,
                             int pc, int sd, int sr, int sc);
